-- Sample rows of the demo company. Operators: OP1 / parola1 (role admin), OP2 / parola2
-- (no role), VECHI / vechi (discontinued).

insert into emitent (emitent, emitent_corect, este_operator, operator_parola, cod_casier_pos, eu_punct_lucru,
                     magazie_sursa_default, da_nu_modif_data_listare, da_nu_fact_pe_calc, discontinued)
values ('OP1', 'Operator Unu', true, 'parola1', 'POS1', 'Sediu', 'M01', true, false, false),
       ('OP2', 'Operator Doi', true, 'parola2', 'POS2', 'Depozit', 'M02', false, true, false),
       ('VECHI', 'Operator Vechi', true, 'vechi', null, null, null, false, false, true);

insert into aplicatie_mob (aplicatie_mob, activ)
values ('ZOREL', true), ('Ralvex', true), ('Vechi', false);

insert into aplicatie_mob_emitent (aplicatie_mob, emitent, rol)
values ('zorel', 'OP1', 'admin'), ('Ralvex', 'OP1', 'operator');

insert into eu (eu, eu_cui, localit, jas_ip)
values ('DEMO COMPANY SRL', 'RO123456', 'Bucuresti', '127.0.0.1:8080/jas');

insert into partener (cod_partener, nume)
values ('CLI001', 'Magazin Unu SRL'), ('CLI002', 'Magazin Doi SRL'), ('CLI003', 'Retea Trei SA');

-- The providers' addresses and credentials are set by whoever starts the stand-ins.
insert into firma_servicii_web (firma, client_id, client_den, user_name, user_pass, adresa_ip, protocol_transmisie)
values ('TECNET', 'C1', 'Demo Company', 'demo', 'demo-tecnet-pass', '127.0.0.1:1', 'http'),
       ('ExpertSupp_standard', 'C1', 'Demo Company', 'demo', 'demo-expertsupp-key', '127.0.0.1:1/api/v2', 'http');

insert into doc (data_doc, tip_doc, nr_doc, partener, data_anulare, data_stoc, data_edi)
values (current_date - 11, 'AVZ_C', 'A0001', 'Magazin Unu SRL', null, null, null),
       (current_date - 10, 'AVZ_C', 'A0002', 'Magazin Unu SRL', null, (current_date - 10) + time '09:30', null),
       (current_date - 5, 'FactCI', 'F0001', 'Magazin Doi SRL', null, (current_date - 5) + time '12:00', null),
       (current_date - 5, 'AVZ_C', 'A0003', 'Magazin Doi SRL', null, null, null),
       (current_date - 5, 'NIR', 'N0001', 'Furnizor SRL', null, null, null),
       (current_date - 2, 'FactCI', 'F0002', 'Retea Trei SA', (current_date - 1) + time '08:15', null, null),
       (current_date, 'FactCI', 'F0003', 'Retea Trei SA', null, null, current_date + time '10:45'),
       (current_date + 1, 'AVZ_C', 'A0004', 'Magazin Unu SRL', null, null, null);
